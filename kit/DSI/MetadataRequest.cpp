/*
 * Turns catalog-function arguments into a MetadataRequest. Each argument, in order, adds one
 * filter and sometimes one restriction keyed by its column tag, with identifiers parsed only when
 * metadataId is on. ApplyCatalogSemantics then rewrites only the catalog filters of a built
 * request, and TablesSourceId picks which SQLTables result the raw arguments ask for.
 */
#include "DSI/MetadataRequest.h"

#include "Support/ErrorException.h"

#include <cwctype>

namespace Simba {
namespace DSI {

namespace {

struct Identifier {
    simba_wstring name;
    bool quoted;
};

/// A quoted identifier is taken literally inside its quotes; an unquoted one loses its
/// trailing blanks and is folded to upper case.
Identifier ParseIdentifier(const simba_wstring& value)
{
    // The quote test looks at the trimmed text, so `  "Ab" ` yields Ab, quoted; the size check
    // keeps a lone quote character from counting as an empty quoted name.
    const std::u16string trimmed = value.Trim().Str();
    if (trimmed.size() >= 2 && trimmed.front() == u'"' && trimmed.back() == u'"')
        return {simba_wstring(trimmed.substr(1, trimmed.size() - 2)), true};
    // An unquoted value keeps its leading blanks: ` ab ` becomes ` AB`.
    std::u16string text = value.Str();
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back())))
        text.pop_back();
    return {simba_wstring(text).ToUpper(), false};
}

bool IsText(const simba_wstring& value, const char16_t* text)
{
    return !value.IsNull() && value.Str() == text;
}

bool IsCatalogTag(MetadataColumnTag tag)
{
    return tag == DSI_CATALOG_NAME_COLUMN_TAG || tag == DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG ||
           tag == DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG || tag == DSI_PROCEDURE_CATALOG_NAME_COLUMN_TAG;
}

FilterMatch MatchOf(ArgumentKind kind)
{
    switch (kind) {
    case ArgumentKind::Ordinary: return FilterMatch::Exact;
    case ArgumentKind::Pattern: return FilterMatch::Pattern;
    case ArgumentKind::ValueList: return FilterMatch::ValueList;
    }
    return FilterMatch::Exact;
}

void AddArgument(const CatalogArgument& argument, bool metadataId, MetadataRequest& request)
{
    // Value lists are never parsed as identifiers, even with metadataId on.
    const bool asIdentifier = metadataId && argument.kind != ArgumentKind::ValueList;
    if (argument.value.IsNull()) {
        if (argument.nullRule == NullRule::Refused ||
            (asIdentifier && argument.nullRule == NullRule::AllowedUnlessIdentifier))
            throw Support::ErrorException(Support::DIAG_INVALID_USE_OF_NULL_PTR, Support::KIT_COMPONENT_ID,
                                          u"InvalidNullPointer");
        // A permitted null still adds a filter, carrying its null value, but sets no restriction.
        request.filters.Add(std::make_unique<DSIMetadataFilter>(argument.tag, argument.value, MatchOf(argument.kind)));
        return;
    }
    if (asIdentifier) {
        const Identifier id = ParseIdentifier(argument.value);
        request.restrictions[argument.tag] = id.name;
        const bool pattern = argument.kind == ArgumentKind::Pattern;
        // For a pattern argument the parsed name is escaped, so a name like A_B matches only
        // itself instead of acting as a wildcard.
        request.filters.Add(std::make_unique<DSIMetadataFilter>(
            argument.tag, pattern ? EscapePattern(id.name, SEARCH_PATTERN_ESCAPE) : id.name,
            pattern ? FilterMatch::Pattern : FilterMatch::Exact, id.quoted));
        return;
    }
    simba_wstring plain;
    // Value lists never reach the restrictions, and a pattern does only when UnescapePattern
    // succeeds; the filter below always keeps the raw value.
    if (argument.kind == ArgumentKind::Ordinary)
        request.restrictions[argument.tag] = argument.value;
    else if (argument.kind == ArgumentKind::Pattern && UnescapePattern(argument.value, SEARCH_PATTERN_ESCAPE, plain))
        request.restrictions[argument.tag] = plain;
    request.filters.Add(std::make_unique<DSIMetadataFilter>(argument.tag, argument.value, MatchOf(argument.kind)));
}

} // namespace

MetadataRequest BuildMetadataRequest(const std::vector<CatalogArgument>& arguments, bool metadataId)
{
    MetadataRequest request;
    // Arguments are handled in order, so an exception on one discards the request along with
    // everything the earlier ones added.
    for (const CatalogArgument& argument : arguments)
        AddArgument(argument, metadataId, request);
    return request;
}

void ApplyCatalogSemantics(MetadataRequest& request, const simba_wstring& defaultCatalog, bool emptyMatchesAll)
{
    for (DSIMetadataFilter* filter : request.filters.Raw()) {
        if (!IsCatalogTag(filter->GetColumnTag()))
            continue;
        const simba_wstring& value = filter->GetFilterValue();
        // A null argument with an empty or null default catalog is left untouched; a non-null
        // empty value is swapped for a null value, matched exactly.
        if (value.IsNull() && !defaultCatalog.IsNull() && !defaultCatalog.IsEmpty())
            filter->MatchInstead(defaultCatalog, FilterMatch::Exact);
        else if (!value.IsNull() && value.IsEmpty() && emptyMatchesAll)
            filter->MatchInstead(simba_wstring(), FilterMatch::Exact);
    }
}

MetadataSourceId TablesSourceId(const simba_wstring& catalog, const simba_wstring& schema,
                                const simba_wstring& table, const simba_wstring& tableType)
{
    // Each case needs exact, non-null texts: catalog "%" with a null schema falls through to
    // DSI_TABLES_METADATA, and the table type is ignored by the first two cases.
    if (IsText(catalog, u"%") && IsText(schema, u"") && IsText(table, u""))
        return DSI_CATALOGONLY_METADATA;
    if (IsText(schema, u"%") && IsText(catalog, u"") && IsText(table, u""))
        return DSI_SCHEMAONLY_METADATA;
    if (IsText(tableType, u"%") && IsText(catalog, u"") && IsText(schema, u"") && IsText(table, u""))
        return DSI_TABLETYPEONLY_METADATA;
    return DSI_TABLES_METADATA;
}

} // namespace DSI
} // namespace Simba
