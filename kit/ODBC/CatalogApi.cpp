// The catalog functions. Each checks its arguments, turns the text ones into restrictions and
// filters, asks the statement's data engine for the metadata source of its table id, and makes
// the filtered result over it the statement's only result set.
#include "DSI/FilteredMetadataResult.h"
#include "DSI/MetadataRequest.h"
#include "DSI/ODBCSemantics.h"
#include "ODBC/Api.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/Dispatch.h"
#include "TypeSystem/TypeCodes.h"

#include <optional>
#include <string>

namespace Simba {
namespace ODBC {

namespace {

using DSI::ArgumentKind;
using DSI::CatalogArgument;
using DSI::NullRule;

/// What one catalog call asks for, once its arguments are checked.
struct CatalogCall {
    // The metadata table to build; OpenCatalog passes it both to the engine and to the
    // FilteredMetadataResult, so one id decides both the source and the result.
    DSI::MetadataSourceId id;
    // Order matters, because ForeignKeys checks entries 2 and 5 by position. The list is empty for
    // SQLGetTypeInfo and for Tables ids other than DSI_TABLES_METADATA.
    std::vector<CatalogArgument> arguments;
    /// SQLGetTypeInfo's type, unless it asked for all types.
    std::optional<int16_t> dataType;
};

// Throws with the rejected value, in decimal, as the single message parameter; an option of 7
// gives the parameter "7".
void RequireOption(bool valid, Support::DiagState state, const char16_t* key, SQLUSMALLINT value)
{
    if (!valid)
        throw LayerError(state, key, {simba_wstring(std::to_string(value))});
}

/// SQL_ATTR_METADATA_ID: the arguments are identifiers, not patterns.
bool MetadataId(StatementHandle& statement)
{
    // An attribute that was never set counts as false, and so does any stored value other than
    // SQL_TRUE.
    const auto found = statement.layerAttributes.find(SQL_ATTR_METADATA_ID);
    return found != statement.layerAttributes.end() && found->second == SQL_TRUE;
}

// Runs only after describe() has checked the arguments, so a rejected argument leaves the
// statement's previous result or prepared query in place. From Discard on, the old contents are
// gone, even if building the new source afterwards throws.
void OpenCatalog(StatementHandle& statement, const CatalogCall& call, const char* function)
{
    DSI::DSIDataEngine& engine = statement.Engine(function);
    DSI::MetadataRequest request = DSI::BuildMetadataRequest(call.arguments, MetadataId(statement));
    // The driver may return no semantics object; the request then goes on without a default
    // catalog filter.
    const std::unique_ptr<DSI::ODBCSemantics> semantics = statement.Conn().Env().Driver().CreateODBCSemantics();
    if (semantics) {
        // The default filter is read from the connection's DSI object under the connection's lock.
        // The recursive mutex lets a thread that already holds the lock take it again, and the
        // guard releases it at the end of this block.
        const std::lock_guard<std::recursive_mutex> connectionGuard(statement.Conn().Lock());
        DSI::ApplyCatalogSemantics(request, semantics->GetDefaultCatalogFilter(statement.Conn().Dsi()),
                                   semantics->EmptyCatalogFilterMatchesAll());
    }
    if (call.dataType) {
        // Rows carry the date and time codes of the application's ODBC version.
        const int16_t type = Support::PresentSqlType(*call.dataType, engine.IsODBC3() ? SQL_OV_ODBC3 : SQL_OV_ODBC2);
        // The type goes into the filters rather than the restrictions, so the engine is not told
        // about it; the result narrows the rows afterwards.
        request.filters.Add(std::make_unique<DSI::DSIMetadataFilter>(DSI::DSI_DATA_TYPE_COLUMN_TAG, type));
    }
    // A catalog function replaces whatever the statement held, a prepared query included.
    statement.Discard();
    // The characters SQLGetInfo reports: SQL_SEARCH_PATTERN_ESCAPE and SQL_IDENTIFIER_QUOTE_CHAR.
    const simba_wstring escape(std::u16string(1, DSI::SEARCH_PATTERN_ESCAPE));
    // Both characters are fixed here and handed to the engine together with the restrictions.
    const simba_wstring quote(u"\"");
    std::unique_ptr<DSI::DSIMetadataSource> source =
        engine.MakeNewMetadataTable(call.id, request.restrictions, escape, quote, MetadataId(statement));
    // When the engine has no table for this id it returns null, and the call then succeeds with an
    // empty result instead of failing.
    if (!source)
        source = std::make_unique<DSI::DSIEmptyMetadataSource>(request.restrictions);
    // The restrictions already went to the engine, so only the filters move here, and from now on
    // the result owns the source.
    statement.OpenCatalogResult(std::make_unique<DSI::FilteredMetadataResult>(call.id, std::move(source),
                                                                             std::move(request.filters),
                                                                             engine.IsODBC3()));
}

/// The steps every catalog function shares; `describe` checks the arguments and says what the
/// call asks for.
template <typename Describe>
SQLRETURN RunCatalogFunction(SQLHSTMT handle, const char* function, Describe&& describe)
{
    // Every catalog function runs these four steps, in this order, inside OnStatement. Failures
    // leave as exceptions, and the lambda returns SQL_SUCCESS only when all four complete.
    return OnStatement(handle, [&](StatementHandle& statement) -> SQLRETURN {
        statement.RequireDriverStatement(function);
        // The same rule as SQLExecDirect: HY010 during data at execution, 24000 with an open cursor.
        RequireState(statement.State(), StatementFunction::Prepare);
        // describe() runs after the state check, so an HY010 or 24000 takes precedence over
        // argument errors such as an out-of-range option.
        const CatalogCall call = describe();
        OpenCatalog(statement, call, function);
        return SQL_SUCCESS;
    });
}

// Reads the text once with Get and pairs it with its column tag, its kind and its null rule.
CatalogArgument Argument(DSI::MetadataColumnTag tag, const TextIn& text, ArgumentKind kind, NullRule rule)
{
    return {tag, text.Get(), kind, rule};
}

/// Catalog, schema and table named exactly, the table required: the arguments of the functions
/// about one table.
std::vector<CatalogArgument> OneTable(const TextIn& catalog, const TextIn& schema, const TextIn& table)
{
    // None of the three is a pattern, and the table is the only one under NullRule::Refused.
    // SQLStatistics, SQLSpecialColumns and SQLColumnPrivileges build on this list.
    return {Argument(DSI::DSI_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
            Argument(DSI::DSI_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Ordinary, NullRule::AllowedUnlessIdentifier),
            Argument(DSI::DSI_TABLE_NAME_COLUMN_TAG, table, ArgumentKind::Ordinary, NullRule::Refused)};
}

} // namespace

SQLRETURN Tables(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn tableType)
{
    // The four texts are read into locals once because each is used twice: to choose the id and to
    // build the arguments.
    return RunCatalogFunction(statement, "SQLTables", [&] {
        const simba_wstring catalogName = catalog.Get();
        const simba_wstring schemaName = schema.Get();
        const simba_wstring tableName = table.Get();
        const simba_wstring types = tableType.Get();
        CatalogCall call{DSI::TablesSourceId(catalogName, schemaName, tableName, types), {}, std::nullopt};
        // TablesSourceId picks the table from all four texts; only DSI_TABLES_METADATA gets
        // arguments, so any other id is built from an empty argument list.
        if (call.id == DSI::DSI_TABLES_METADATA) {
            // Unlike every other catalog function here, the catalog is a pattern, and the table
            // types are a value list rather than a name.
            call.arguments = {
                {DSI::DSI_CATALOG_NAME_COLUMN_TAG, catalogName, ArgumentKind::Pattern, NullRule::Allowed},
                {DSI::DSI_SCHEMA_NAME_COLUMN_TAG, schemaName, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier},
                {DSI::DSI_TABLE_NAME_COLUMN_TAG, tableName, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier},
                {DSI::DSI_TABLE_TYPE_COLUMN_TAG, types, ArgumentKind::ValueList, NullRule::Allowed},
            };
        }
        return call;
    });
}

SQLRETURN Columns(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn column)
{
    return RunCatalogFunction(statement, "SQLColumns", [&] {
        // Only the catalog is Ordinary; schema, table and column are patterns.
        return CatalogCall{DSI::DSI_COLUMNS_METADATA,
                           {Argument(DSI::DSI_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
                            Argument(DSI::DSI_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Pattern,
                                     NullRule::AllowedUnlessIdentifier),
                            Argument(DSI::DSI_TABLE_NAME_COLUMN_TAG, table, ArgumentKind::Pattern,
                                     NullRule::AllowedUnlessIdentifier),
                            Argument(DSI::DSI_COLUMN_NAME_COLUMN_TAG, column, ArgumentKind::Pattern,
                                     NullRule::AllowedUnlessIdentifier)},
                           std::nullopt};
    });
}

SQLRETURN PrimaryKeys(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table)
{
    return RunCatalogFunction(statement, "SQLPrimaryKeys", [&] {
        // Every argument is an ordinary name and the table uses the Refused rule, all under the
        // primary-key tags.
        return CatalogCall{
            DSI::DSI_PRIMARY_KEYS_METADATA,
            {Argument(DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Ordinary,
                      NullRule::AllowedUnlessIdentifier),
             Argument(DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, table, ArgumentKind::Ordinary, NullRule::Refused)},
            std::nullopt};
    });
}

SQLRETURN ForeignKeys(SQLHSTMT statement, TextIn pkCatalog, TextIn pkSchema, TextIn pkTable, TextIn fkCatalog,
                      TextIn fkSchema, TextIn fkTable)
{
    return RunCatalogFunction(statement, "SQLForeignKeys", [&] {
        // All six arguments accept null on their own. The check below reads entries 2 and 5,
        // pkTable and fkTable, by position, so the list must keep this order; the call is rejected
        // only when both are null.
        CatalogCall call{
            DSI::DSI_FOREIGN_KEYS_METADATA,
            {Argument(DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, pkCatalog, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, pkSchema, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, pkTable, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, fkCatalog, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, fkSchema, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, fkTable, ArgumentKind::Ordinary, NullRule::Allowed)},
            std::nullopt};
        // One side's table must be named.
        if (call.arguments[2].value.IsNull() && call.arguments[5].value.IsNull())
            throw NullPointerError();
        return call;
    });
}

SQLRETURN GetTypeInfo(SQLHSTMT statement, SQLSMALLINT dataType)
{
    return RunCatalogFunction(statement, "SQLGetTypeInfo", [&] {
        // This call has no arguments; the only narrowing is the type filter that OpenCatalog adds
        // from dataType.
        CatalogCall call{DSI::DSI_TYPE_INFO_METADATA, {}, std::nullopt};
        // SQL_ALL_TYPES leaves dataType empty, so every type row is kept; any other code becomes a
        // filter, whether or not any row matches it.
        if (dataType != SQL_ALL_TYPES)
            call.dataType = dataType;
        return call;
    });
}

SQLRETURN Statistics(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, SQLUSMALLINT unique,
                     SQLUSMALLINT reserved)
{
    return RunCatalogFunction(statement, "SQLStatistics", [&] {
        // Both options are checked first, in this order, so a bad uniqueness option is reported
        // even when accuracy is also wrong. Neither value is carried in the call that is returned.
        RequireOption(unique == SQL_INDEX_UNIQUE || unique == SQL_INDEX_ALL, Support::DIAG_UNIQUENESS_OPT_OUT_OF_RANGE,
                      u"UniquenessOptionOutOfRange", unique);
        RequireOption(reserved == SQL_ENSURE || reserved == SQL_QUICK, Support::DIAG_ACCURACY_OPT_OUT_OF_RANGE,
                      u"AccuracyOptionOutOfRange", reserved);
        return CatalogCall{DSI::DSI_STATISTICS_METADATA, OneTable(catalog, schema, table), std::nullopt};
    });
}

SQLRETURN SpecialColumns(SQLHSTMT statement, SQLUSMALLINT identifierType, TextIn catalog, TextIn schema, TextIn table,
                         SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    return RunCatalogFunction(statement, "SQLSpecialColumns", [&] {
        // The three options are checked in order and the first bad one is reported; none of them
        // is carried in the call that is returned.
        RequireOption(identifierType == SQL_BEST_ROWID || identifierType == SQL_ROWVER,
                      Support::DIAG_COLUMN_TYPE_OUT_OF_RANGE, u"ColumnTypeOutOfRange", identifierType);
        RequireOption(scope == SQL_SCOPE_CURROW || scope == SQL_SCOPE_TRANSACTION || scope == SQL_SCOPE_SESSION,
                      Support::DIAG_SCOPE_TYPE_OUT_OF_RANGE, u"ScopeTypeOutOfRange", scope);
        RequireOption(nullable == SQL_NO_NULLS || nullable == SQL_NULLABLE, Support::DIAG_NULLABLE_TYPE_OUT_OF_RANGE,
                      u"NullableTypeOutOfRange", nullable);
        return CatalogCall{DSI::DSI_SPECIAL_COLUMNS_METADATA, OneTable(catalog, schema, table), std::nullopt};
    });
}

SQLRETURN Procedures(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn procedure)
{
    return RunCatalogFunction(statement, "SQLProcedures", [&] {
        // Only the catalog is Ordinary; schema and procedure name are patterns.
        return CatalogCall{
            DSI::DSI_PROCEDURES_METADATA,
            {Argument(DSI::DSI_PROCEDURE_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_PROCEDURE_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Pattern,
                      NullRule::AllowedUnlessIdentifier),
             Argument(DSI::DSI_PROCEDURE_NAME_COLUMN_TAG, procedure, ArgumentKind::Pattern,
                      NullRule::AllowedUnlessIdentifier)},
            std::nullopt};
    });
}

SQLRETURN ProcedureColumns(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn procedure, TextIn column)
{
    return RunCatalogFunction(statement, "SQLProcedureColumns", [&] {
        // The same arguments as SQLProcedures, plus a column-name pattern under the ordinary
        // column-name tag.
        return CatalogCall{
            DSI::DSI_PROCEDURE_COLUMNS_METADATA,
            {Argument(DSI::DSI_PROCEDURE_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
             Argument(DSI::DSI_PROCEDURE_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Pattern,
                      NullRule::AllowedUnlessIdentifier),
             Argument(DSI::DSI_PROCEDURE_NAME_COLUMN_TAG, procedure, ArgumentKind::Pattern,
                      NullRule::AllowedUnlessIdentifier),
             Argument(DSI::DSI_COLUMN_NAME_COLUMN_TAG, column, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier)},
            std::nullopt};
    });
}

SQLRETURN TablePrivileges(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table)
{
    return RunCatalogFunction(statement, "SQLTablePrivileges", [&] {
        // Schema and table are patterns here, while SQLColumnPrivileges below names them exactly
        // through OneTable.
        return CatalogCall{DSI::DSI_TABLE_PRIVILEGES_METADATA,
                           {Argument(DSI::DSI_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Ordinary, NullRule::Allowed),
                            Argument(DSI::DSI_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Pattern,
                                     NullRule::AllowedUnlessIdentifier),
                            Argument(DSI::DSI_TABLE_NAME_COLUMN_TAG, table, ArgumentKind::Pattern,
                                     NullRule::AllowedUnlessIdentifier)},
                           std::nullopt};
    });
}

SQLRETURN ColumnPrivileges(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn column)
{
    return RunCatalogFunction(statement, "SQLColumnPrivileges", [&] {
        // Catalog, schema and table must name one table exactly; only the column, appended as the
        // fourth argument, may be a pattern.
        CatalogCall call{DSI::DSI_COLUMN_PRIVILEGES_METADATA, OneTable(catalog, schema, table), std::nullopt};
        call.arguments.push_back(
            Argument(DSI::DSI_COLUMN_NAME_COLUMN_TAG, column, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier));
        return call;
    });
}

} // namespace ODBC
} // namespace Simba
