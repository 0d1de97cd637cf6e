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
    auto name = [&](const PSParseNode& part) {
        const simba_wstring text = GenerateIdentifier(part);   // throws for a part that is not one
        return part.IsQuoted() ? text : text.ToUpper();
    };
    simba_wstring text(u"");
    const PSParseNode* catalog = tableName.GetChild(0);
    const PSParseNode* schema = tableName.GetChild(1);
    if (catalog)
        AddWordWithPeriod(text, name(*catalog));
    if (schema)
        AddWordWithPeriod(text, name(*schema));
    else if (!text.IsEmpty())
        text += simba_wstring(u".");
    AddWord(text, name(RequiredChild(tableName, 2)));
    return text;
}

simba_wstring CXSql92Generator::GenerateScalarFn(const PSParseNode& scalarFn)
{
    simba_wstring text(u"");
    AddWord(text, GenerateIdentifier(RequiredChild(scalarFn, 0)));
    text += simba_wstring(u"(");
    if (const PSParseNode* arguments = scalarFn.GetChild(1))
        text += GenerateParameterList(*arguments);
    text += simba_wstring(u")");
    return text;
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
