#include "Core/CXSql92Generator.h"

#include "SqlEngine/OdbcEscapes.h"

namespace cx {

using Simba::SQLEngine::PSParseNode;

namespace {

struct TypeMapping {
    const char16_t* odbc;
    const char16_t* service;
};

/// The ODBC types the service stores in a type of another size or name.
const TypeMapping kTypeMappings[] = {
    {u"SQL_BIGINT", u"DECIMAL(38, 0)"},
    {u"SQL_SMALLINT", u"DECIMAL(4, 0)"},
    {u"SQL_TINYINT", u"DECIMAL(2, 0)"},
    {u"SQL_DATETIME", u"TIMESTAMP"},
};

simba_wstring ServiceType(const simba_wstring& odbcType)
{
    for (const TypeMapping& mapping : kTypeMappings)
        if (odbcType.IsEqual(simba_wstring(mapping.odbc), false))
            return simba_wstring(mapping.service);
    // Otherwise the name without its prefix, where the service has a type of that name.
    return Simba::SQLEngine::OdbcConvertTypeName(odbcType);
}

} // namespace

simba_wstring CXSql92Generator::GenerateTableName(const PSParseNode& tableName)
{
    return JoinTableName(tableName, [this](const PSParseNode& part) {
        const simba_wstring text = GenerateIdentifier(part);   // throws for a part that is not one
        return part.IsQuoted() ? text : text.ToUpper();
    });
}

simba_wstring CXSql92Generator::GenerateScalarFn(const PSParseNode& scalarFn)
{
    return GenerateCall(scalarFn);
}

simba_wstring CXSql92Generator::GenerateConvertScalarFn(const PSParseNode& convert)
{
    simba_wstring text(u"CAST(");
    AddWordWithSpace(text, Generate(RequiredChild(convert, 0)));
    AddWordWithSpace(text, simba_wstring(u"AS"));
    AddWord(text, ServiceType(Generate(RequiredChild(convert, 1))));
    text += simba_wstring(u")");
    return text;
}

} // namespace cx
